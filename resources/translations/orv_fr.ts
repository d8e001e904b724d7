<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>AboutDialog</name>
    <message>
        <source>About Orv</source>
        <translation>À propos d’Orv</translation>
    </message>
    <message>
        <source>Welcome to</source>
        <translation>Bienvenue sur</translation>
    </message>
    <message>
        <source>Secure Messaging and File Transfer</source>
        <translation>Messagerie et transfert de fichiers sécurisés</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>More Info</source>
        <translation>En savoir plus</translation>
    </message>
</context>
<context>
    <name>AddContactDialog</name>
    <message>
        <source>Add Contact</source>
        <translation>Ajouter un contact</translation>
    </message>
    <message>
        <source>Would you like to add the following contact?</source>
        <translation>Voulez-vous ajouter le contact suivant ?</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
</context>
<context>
    <name>AttachItemContact</name>
    <message>
        <source>Contact Name</source>
        <translation>Nom du contact</translation>
    </message>
    <message>
        <source>Contact Address</source>
        <translation>Adresse du contact</translation>
    </message>
</context>
<context>
    <name>AttachItemFile</name>
    <message>
        <source>FileName</source>
        <translation>Nom du fichier</translation>
    </message>
</context>
<context>
    <name>ComposeMessage</name>
    <message>
        <source>Compose Message</source>
        <translation>Rédiger un message</translation>
    </message>
    <message>
        <source>Attach File</source>
        <translation>Joindre un fichier</translation>
    </message>
    <message>
        <source>Enter message to send</source>
        <translation>Saisissez votre message</translation>
    </message>
    <message>
        <source>Insert Emoticon</source>
        <translation>Insérer une émoticône</translation>
    </message>
    <message>
        <source>Select the contact to send the message to on the left side</source>
        <translation>Choisissez à gauche le contact à qui envoyer le message</translation>
    </message>
    <message>
        <source>Send Message</source>
        <translation>Envoyer le message</translation>
    </message>
</context>
<context>
    <name>ContactDetailsDialog</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nom</translation>
    </message>
    <message>
        <source>Orv Address</source>
        <translation>Adresse Orv</translation>
    </message>
    <message>
        <source>Encryption Key Fingerprint</source>
        <translation>Empreinte de la clé de chiffrement</translation>
    </message>
    <message>
        <source>The communication is secured with end-to-end encryption.
The identity of the communication partner can be validated by matching the key fingerprint.</source>
        <translation>La communication est protégée par un chiffrement de bout en bout.
L’identité de votre interlocuteur peut être vérifiée en comparant l’empreinte de la clé.</translation>
    </message>
    <message>
        <source>Delete Messages</source>
        <translation>Supprimer les messages</translation>
    </message>
    <message>
        <source>Delete Contact</source>
        <translation>Supprimer le contact</translation>
    </message>
    <message>
        <source>Contact Details:</source>
        <translation>Détails du contact :</translation>
    </message>
</context>
<context>
    <name>ContactRequestDialog</name>
    <message>
        <source>Contact Request</source>
        <translation>Demande de contact</translation>
    </message>
    <message>
        <source>Following person would like to add you as contact.</source>
        <translation>La personne suivante souhaite vous ajouter comme contact.</translation>
    </message>
    <message>
        <source>Contact Name</source>
        <translation>Nom du contact</translation>
    </message>
    <message>
        <source>orv*12345</source>
        <translation>orv*12345</translation>
    </message>
    <message>
        <source>Would you like to accept the request?</source>
        <translation>Voulez-vous accepter la demande ?</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Accepter</translation>
    </message>
    <message>
        <source>Decline</source>
        <translation>Refuser</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
</context>
<context>
    <name>DeviceJoinRequestDialog</name>
    <message>
        <source>Request to add a device</source>
        <translation>Demande d’ajout d’un appareil</translation>
    </message>
    <message>
        <source>Request to connect the device &lt;b&gt;&apos;$DEVICE_NAME$&apos;&lt;/b&gt; to your account?&lt;br/&gt;
&lt;br/&gt;
&lt;i&gt;Only approve if you initiated the request!&lt;/i&gt;</source>
        <translation>Connecter l’appareil &lt;b&gt;&apos;$DEVICE_NAME$&apos;&lt;/b&gt; à votre compte ?&lt;br/&gt;
&lt;br/&gt;
&lt;i&gt;N’approuvez que si vous êtes à l’origine de la demande !&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Approve</source>
        <translation>Approuver</translation>
    </message>
    <message>
        <source>Deny</source>
        <translation>Refuser</translation>
    </message>
</context>
<context>
    <name>DialogPage</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
</context>
<context>
    <name>DialogWindow</name>
    <message>
        <source>The file %1 could not be read as a picture.</source>
        <translation>Le fichier %1 n’a pas pu être lu comme une image.</translation>
    </message>
</context>
<context>
    <name>EmoticonChooserDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Dialogue</translation>
    </message>
</context>
<context>
    <name>GroupCreateDialog</name>
    <message>
        <source>Create Group</source>
        <translation>Créer un groupe</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Group Name</source>
        <translation>Nom du groupe</translation>
    </message>
    <message>
        <source>Please enter a name</source>
        <translation>Veuillez saisir un nom</translation>
    </message>
    <message>
        <source>Please select the group type</source>
        <translation>Veuillez choisir le type de groupe</translation>
    </message>
    <message>
        <source>Open Group</source>
        <translation>Groupe ouvert</translation>
    </message>
    <message>
        <source>Self organizing group every member can invite new members. No members can be removed.</source>
        <translation>Groupe autogéré : chaque membre peut inviter de nouveaux membres. Aucun membre ne peut être retiré.</translation>
    </message>
    <message>
        <source>Administrated Group</source>
        <translation>Groupe administré</translation>
    </message>
    <message>
        <source>Only you can invite members to the group and you are allowed to force members off the group.</source>
        <translation>Vous seul pouvez inviter des membres, et vous pouvez exclure des membres du groupe.</translation>
    </message>
</context>
<context>
    <name>GroupDetailsDialog</name>
    <message>
        <source>Name</source>
        <translation>Nom</translation>
    </message>
    <message>
        <source>Delete Messages</source>
        <translation>Supprimer les messages</translation>
    </message>
    <message>
        <source>Leave Group</source>
        <translation>Quitter le groupe</translation>
    </message>
    <message>
        <source>Select contacts to be added to the group</source>
        <translation>Choisissez les contacts à ajouter au groupe</translation>
    </message>
    <message>
        <source>Deselect the members to be removed from the group</source>
        <translation>Désélectionnez les membres à retirer du groupe</translation>
    </message>
    <message>
        <source>Group Members</source>
        <translation>Membres du groupe</translation>
    </message>
    <message>
        <source>Add from Contacts</source>
        <translation>Ajouter depuis les contacts</translation>
    </message>
    <message>
        <source>Invite by Email</source>
        <translation>Inviter par e-mail</translation>
    </message>
    <message>
        <source>Manage Members</source>
        <translation>Gérer les membres</translation>
    </message>
    <message>
        <source>Create a Group</source>
        <translation>Créer un groupe</translation>
    </message>
    <message>
        <source>Group</source>
        <translation>Groupe</translation>
    </message>
    <message>
        <source>You are allowed to modify the group and invite new members</source>
        <translation>Vous pouvez modifier le groupe et inviter de nouveaux membres</translation>
    </message>
    <message>
        <source>You are the group administrator</source>
        <translation>Vous êtes l’administrateur du groupe</translation>
    </message>
    <message>
        <source>This group is administrated by $ADMIN</source>
        <translation>Ce groupe est administré par $ADMIN</translation>
    </message>
    <message>
        <source>invited to join</source>
        <translation>invité à rejoindre</translation>
    </message>
    <message>
        <source>Please enter a group name with at least 3 characters</source>
        <translation>Veuillez saisir un nom de groupe d’au moins 3 caractères</translation>
    </message>
    <message>
        <source>Please select which type of group to create</source>
        <translation>Veuillez choisir le type de groupe à créer</translation>
    </message>
    <message>
        <source>The group could not be changed.</source>
        <translation>Le groupe n’a pas pu être modifié.</translation>
    </message>
    <message>
        <source>Select Group Image</source>
        <translation>Choisir l’image du groupe</translation>
    </message>
    <message>
        <source>Image Files (*.png *.jpg *.bmp)</source>
        <translation>Fichiers image (*.png *.jpg *.bmp)</translation>
    </message>
</context>
<context>
    <name>InviteContactDialog</name>
    <message>
        <source>Add and Invite Contacts</source>
        <translation>Ajouter et inviter des contacts</translation>
    </message>
    <message>
        <source>Add Contact by Orv Address</source>
        <translation>Ajouter un contact par son adresse Orv</translation>
    </message>
    <message>
        <source>Please enter the Orv address of the contact you would like to add</source>
        <translation>Veuillez saisir l’adresse Orv du contact que vous souhaitez ajouter</translation>
    </message>
    <message>
        <source>Send Contact Request</source>
        <translation>Envoyer une demande de contact</translation>
    </message>
    <message>
        <source>Or Invite Contacts by</source>
        <translation>Ou inviter des contacts par</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>E-mail</translation>
    </message>
    <message>
        <source>Twitter</source>
        <translation>Twitter</translation>
    </message>
    <message>
        <source>Facebook</source>
        <translation>Facebook</translation>
    </message>
    <message>
        <source>Hi,

$USER_NAME uses &apos;Orv&apos;, the secure messaging and file transfer app.

Download the free app and get in contact:

https://www.orv.example/add/$ORV_URI$

Contact me through my secure Orv address
$ORV$
</source>
        <translation>Bonjour,

$USER_NAME utilise &apos;Orv&apos;, l’application de messagerie et de transfert de fichiers sécurisés.

Téléchargez l’application gratuite et prenez contact :

https://www.orv.example/add/$ORV_URI$

Contactez-moi via mon adresse Orv sécurisée
$ORV$
</translation>
    </message>
    <message>
        <source>Join $USER_NAME on Orv Messenger</source>
        <translation>Rejoignez $USER_NAME sur Orv Messenger</translation>
    </message>
    <message>
        <source>Hi, I&apos;m using Orv secure messenger and file transfer. Get the free app and join me:
</source>
        <translation>Bonjour, j’utilise Orv pour échanger messages et fichiers en toute sécurité. Installez l’application gratuite et rejoignez-moi :
</translation>
    </message>
</context>
<context>
    <name>ItemContact</name>
    <message>
        <source>name*12345</source>
        <translation>name*12345</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>État</translation>
    </message>
    <message>
        <source>99</source>
        <translation>99</translation>
    </message>
    <message>
        <source>Contact Request</source>
        <translation>Demande de contact</translation>
    </message>
    <message>
        <source>Pending Confirmation</source>
        <translation>En attente de confirmation</translation>
    </message>
</context>
<context>
    <name>ItemDevice</name>
    <message>
        <source>name*12345</source>
        <translation>name*12345</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>État</translation>
    </message>
    <message>
        <source>99</source>
        <translation>99</translation>
    </message>
</context>
<context>
    <name>ItemGroup</name>
    <message>
        <source>Group Name</source>
        <translation>Nom du groupe</translation>
    </message>
    <message>
        <source>name*12345</source>
        <translation>name*12345</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>État</translation>
    </message>
    <message>
        <source>99</source>
        <translation>99</translation>
    </message>
    <message>
        <source>Invited to join</source>
        <translation>Invité à rejoindre</translation>
    </message>
</context>
<context>
    <name>JoinGroupDialog</name>
    <message>
        <source>Join Group Request</source>
        <translation>Invitation à rejoindre un groupe</translation>
    </message>
    <message>
        <source>You were invited by &lt;i&gt;$ANCHOR_NAME$&lt;/i&gt; to the group &lt;b&gt;&apos;$GROUP_NAME$&apos;&lt;/b&gt;.&lt;br/&gt;
&lt;br/&gt;
Would you like to join the group?</source>
        <translation>&lt;i&gt;$ANCHOR_NAME$&lt;/i&gt; vous a invité dans le groupe &lt;b&gt;&apos;$GROUP_NAME$&apos;&lt;/b&gt;.&lt;br/&gt;
&lt;br/&gt;
Voulez-vous rejoindre le groupe ?</translation>
    </message>
    <message>
        <source>Join Group</source>
        <translation>Rejoindre le groupe</translation>
    </message>
    <message>
        <source>Decline</source>
        <translation>Refuser</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source> - Online</source>
        <translation> - En ligne</translation>
    </message>
    <message>
        <source> - Offline</source>
        <translation> - Hors ligne</translation>
    </message>
    <message>
        <source>Orv</source>
        <translation>Orv</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Se connecter</translation>
    </message>
    <message>
        <source>Waiting for Confirmation...</source>
        <translation>En attente de confirmation…</translation>
    </message>
    <message>
        <source>My Profile ...</source>
        <translation>Mon profil…</translation>
    </message>
    <message>
        <source>Options ...</source>
        <translation>Options…</translation>
    </message>
    <message>
        <source>Check for Update ...</source>
        <translation>Rechercher une mise à jour…</translation>
    </message>
    <message>
        <source>About Orv ...</source>
        <translation>À propos d’Orv…</translation>
    </message>
    <message>
        <source>Orv is up to date</source>
        <translation>Orv est à jour</translation>
    </message>
    <message>
        <source>You are running the latest version of Orv Secure Messenger.</source>
        <translation>Vous utilisez la dernière version d’Orv Secure Messenger.</translation>
    </message>
    <message>
        <source>There is currently no update available.</source>
        <translation>Aucune mise à jour n’est disponible pour le moment.</translation>
    </message>
    <message>
        <source>More Info</source>
        <translation>En savoir plus</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>The link holds an Orv address that is too long; it was not opened.</source>
        <translation>Le lien contient une adresse Orv trop longue ; il n’a pas été ouvert.</translation>
    </message>
    <message>
        <source>The link holds a malformed Orv address; it was not opened.</source>
        <translation>Le lien contient une adresse Orv mal formée ; il n’a pas été ouvert.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Do you really want to delete all messages with &lt;b&gt;$CONTACT_NAME$&lt;/b&gt; ?&lt;br/&gt;&lt;br/&gt;The messages will only be deleted on this device.</source>
        <translation>Voulez-vous vraiment supprimer tous les messages avec &lt;b&gt;$CONTACT_NAME$&lt;/b&gt; ?&lt;br/&gt;&lt;br/&gt;Les messages ne seront supprimés que sur cet appareil.</translation>
    </message>
    <message>
        <source>Delete All Messages</source>
        <translation>Supprimer tous les messages</translation>
    </message>
    <message>
        <source>Delete Messages</source>
        <translation>Supprimer les messages</translation>
    </message>
    <message>
        <source>Do you really want to delete all messages in the group &lt;b&gt;$GROUP_NAME$&lt;/b&gt; ?&lt;br/&gt;&lt;br/&gt;The messages will not be deleted for other members or on other devices.</source>
        <translation>Voulez-vous vraiment supprimer tous les messages du groupe &lt;b&gt;$GROUP_NAME$&lt;/b&gt; ?&lt;br/&gt;&lt;br/&gt;Les messages ne seront pas supprimés pour les autres membres ni sur vos autres appareils.</translation>
    </message>
    <message>
        <source>Invitation to &apos;$GROUP_NAME$&apos; on Orv Secure Messenger</source>
        <translation>Invitation à &apos;$GROUP_NAME$&apos; sur Orv Secure Messenger</translation>
    </message>
    <message>
        <source>Hi,

please join our group &apos;$GROUP_NAME$&apos; on Orv Secure Messenger.

Let&apos;s communicate and share files efficiently with the Orv secure messenger. All communication is kept private and secured by end-to-end encryption.

To join the group get the free Orv app for iPhone, Android, Windows or Mac:

</source>
        <translation>Bonjour,

rejoins notre groupe &apos;$GROUP_NAME$&apos; sur Orv Secure Messenger.

Communiquons et partageons des fichiers efficacement avec la messagerie sécurisée Orv. Toutes les communications restent privées et sont protégées par un chiffrement de bout en bout.

Pour rejoindre le groupe, installe l’application gratuite Orv pour iPhone, Android, Windows ou Mac :

</translation>
    </message>
    <message>
        <source>
By the way, my secure Orv address is:

$ORV$
</source>
        <translation>
Au fait, mon adresse Orv sécurisée est :

$ORV$
</translation>
    </message>
    <message>
        <source>Invalid Invitation</source>
        <translation>Invitation non valide</translation>
    </message>
    <message>
        <source>The invitation to the group was issued by yourself, sorry, can not redeem this invitation.</source>
        <translation>Cette invitation au groupe a été émise par vous-même ; désolé, elle ne peut pas être utilisée.</translation>
    </message>
    <message>
        <source>Sorry, could not resolve invitation, anchor is not a member of the group anymore or the invitation has expired.</source>
        <translation>Désolé, impossible de résoudre l’invitation : la personne qui l’a envoyée n’est plus membre du groupe ou l’invitation a expiré.</translation>
    </message>
    <message>
        <source>would like to add you as contact</source>
        <translation>souhaite vous ajouter comme contact</translation>
    </message>
    <message>
        <source>invited you to join the group &apos;$GROUP_NAME$&apos;</source>
        <translation>vous a invité à rejoindre le groupe &apos;$GROUP_NAME$&apos;</translation>
    </message>
    <message>
        <source>Invalid Link</source>
        <translation>Lien non valide</translation>
    </message>
    <message>
        <source>The message is too long to be sent: it has %1 bytes, and at most %2 bytes can be sent.

Nothing was sent; please shorten the text.</source>
        <translation>Le message est trop long : il fait %1 octets, et %2 octets au plus peuvent être envoyés.

Rien n’a été envoyé ; veuillez raccourcir le texte.</translation>
    </message>
    <message>
        <source>Send Message</source>
        <translation>Envoyer le message</translation>
    </message>
    <message>
        <source>the text</source>
        <translation>le texte</translation>
    </message>
    <message>
        <source>Could not send:

%1</source>
        <translation>Envoi impossible :

%1</translation>
    </message>
    <message>
        <source>Send To &amp;Contact</source>
        <translation>Envoyer à un &amp;contact</translation>
    </message>
    <message>
        <source>Send To &amp;Group</source>
        <translation>Envoyer à un &amp;groupe</translation>
    </message>
    <message>
        <source>Send To &amp;Device</source>
        <translation>Envoyer à un &amp;appareil</translation>
    </message>
    <message>
        <source>Do you really want to delete&lt;br/&gt;the contact &lt;b&gt;$CONTACT_NAME$&lt;/b&gt; ?</source>
        <translation>Voulez-vous vraiment supprimer&lt;br/&gt;le contact &lt;b&gt;$CONTACT_NAME$&lt;/b&gt; ?</translation>
    </message>
    <message>
        <source>Delete Contact</source>
        <translation>Supprimer le contact</translation>
    </message>
    <message>
        <source>Do you really want to leave&lt;br/&gt;the group &lt;b&gt;$GROUP_NAME$&lt;/b&gt; ?</source>
        <translation>Voulez-vous vraiment quitter&lt;br/&gt;le groupe &lt;b&gt;$GROUP_NAME$&lt;/b&gt; ?</translation>
    </message>
    <message>
        <source>Leave Group</source>
        <translation>Quitter le groupe</translation>
    </message>
    <message>
        <source>Do you really want to detach &lt;br/&gt;the device &lt;b&gt;$DEVICE_NAME$&lt;/b&gt; ?</source>
        <translation>Voulez-vous vraiment détacher &lt;br/&gt;l’appareil &lt;b&gt;$DEVICE_NAME$&lt;/b&gt; ?</translation>
    </message>
    <message>
        <source>Detach Device</source>
        <translation>Détacher l’appareil</translation>
    </message>
    <message>
        <source>Update Check Failed</source>
        <translation>Échec de la recherche de mise à jour</translation>
    </message>
    <message>
        <source>Orv could not check for an update.</source>
        <translation>Orv n&apos;a pas pu rechercher de mise à jour.</translation>
    </message>
    <message>
        <source>These files cannot be read any more and were not sent:

%1</source>
        <translation>Ces fichiers ne peuvent plus être lus et n&apos;ont pas été envoyés :

%1</translation>
    </message>
    <message>
        <source> - Disk full: messages cannot be stored until space is freed</source>
        <translation> - Disque plein : les messages ne peuvent être enregistrés tant que de l’espace n’est pas libéré</translation>
    </message>
</context>
<context>
    <name>MyProfileDialog</name>
    <message>
        <source>Orv Address</source>
        <translation>Adresse Orv</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nom</translation>
    </message>
    <message>
        <source>Send profile changes to all my contacts</source>
        <translation>Envoyer les modifications du profil à tous mes contacts</translation>
    </message>
    <message>
        <source>My Profile</source>
        <translation>Mon profil</translation>
    </message>
    <message>
        <source>Select Profile Photo</source>
        <translation>Choisir la photo de profil</translation>
    </message>
    <message>
        <source>Image Files (*.png *.jpg *.bmp)</source>
        <translation>Fichiers image (*.png *.jpg *.bmp)</translation>
    </message>
</context>
<context>
    <name>OrvApp</name>
    <message>
        <source>Could not add &lt;b&gt;%1&lt;/b&gt; as contact, invalid Orv address.</source>
        <translation>Impossible d’ajouter &lt;b&gt;%1&lt;/b&gt; comme contact : adresse Orv non valide.</translation>
    </message>
    <message>
        <source>Please enter a valid Orv address to proceed.</source>
        <translation>Veuillez saisir une adresse Orv valide pour continuer.</translation>
    </message>
    <message>
        <source>Sorry, you can not add yourself as contact.</source>
        <translation>Désolé, vous ne pouvez pas vous ajouter vous-même comme contact.</translation>
    </message>
    <message>
        <source>Add Contact Failed</source>
        <translation>Échec de l’ajout du contact</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Orv - Local Network File Transfer</source>
        <translation>Orv – Transfert de fichiers sur le réseau local</translation>
    </message>
    <message>
        <source>Orv features transferring files between clients located in the same network directly within the network.&lt;br/&gt;&lt;br/&gt;This is much faster especially when transferring large files.&lt;br/&gt;&lt;br/&gt;To enable this your Windows Firewall has to be enabled for Orv.&lt;br/&gt;&lt;br/&gt;Do you want to allow this?</source>
        <translation>Orv peut transférer des fichiers directement entre des appareils situés sur le même réseau.&lt;br/&gt;&lt;br/&gt;C’est beaucoup plus rapide, surtout pour les fichiers volumineux.&lt;br/&gt;&lt;br/&gt;Pour cela, votre pare-feu Windows doit autoriser Orv.&lt;br/&gt;&lt;br/&gt;Voulez-vous l’autoriser ?</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Oui</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Non</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Orv</source>
        <translation>Orv</translation>
    </message>
    <message>
        <source>Orv could not open its database:
%1

Check that the folder can be written and that no other program holds the file, then start Orv again.</source>
        <translation>Orv n’a pas pu ouvrir sa base de données :
%1

Vérifiez que le dossier est accessible en écriture et qu’aucun autre programme n’utilise le fichier, puis relancez Orv.</translation>
    </message>
    <message>
        <source>Could not add the contact, the Orv address is too long.</source>
        <translation>Impossible d’ajouter le contact : l’adresse Orv est trop longue.</translation>
    </message>
    <message>
        <source>Open File</source>
        <translation>Ouvrir le fichier</translation>
    </message>
    <message>
        <source>No program could open the file &quot;%1&quot;.</source>
        <translation>Aucun programme n’a pu ouvrir le fichier « %1 ».</translation>
    </message>
    <message>
        <source>Show in Folder</source>
        <translation>Afficher dans le dossier</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>Orv could not open its database:
%1

The file is damaged. Orv leaves it as it is: put back a copy from a backup, or move it elsewhere to start with a new database, then start Orv again.</source>
        <translation>Orv n’a pas pu ouvrir sa base de données :
%1

Le fichier est endommagé. Orv le laisse tel quel : remettez une copie de sauvegarde, ou déplacez-le pour commencer avec une nouvelle base de données, puis redémarrez Orv.</translation>
    </message>
    <message>
        <source>Another Orv program is using the data folder:
%1

Only one program at a time can use it. Quit the other one, then start Orv again.</source>
        <translation>Un autre programme Orv utilise le dossier de données :
%1

Un seul programme à la fois peut l’utiliser. Quittez l’autre, puis redémarrez Orv.</translation>
    </message>
</context>
<context>
    <name>OrvAppWindows</name>
    <message>
        <source>The folder &quot;%1&quot; could not be opened.</source>
        <translation>Le dossier « %1 » n’a pas pu être ouvert.</translation>
    </message>
    <message>
        <source>Show in Folder</source>
        <translation>Afficher dans le dossier</translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; is not there any more.</source>
        <translation>Le fichier « %1 » n’existe plus.</translation>
    </message>
    <message>
        <source>Orv</source>
        <translation>Orv</translation>
    </message>
</context>
<context>
    <name>PageMain</name>
    <message>
        <source>Orv</source>
        <translation>Orv</translation>
    </message>
    <message>
        <source>Stream</source>
        <translation>Fil</translation>
    </message>
    <message>
        <source>Transfer</source>
        <translation>Transferts</translation>
    </message>
    <message>
        <source>Debug</source>
        <translation>Débogage</translation>
    </message>
    <message>
        <source>&lt;b&gt;Add Contacts&lt;/b&gt;&lt;br/&gt;Add contacts by entering their Orv address or invite via Email and the like.</source>
        <translation>&lt;b&gt;Ajouter des contacts&lt;/b&gt;&lt;br/&gt;Ajoutez des contacts en saisissant leur adresse Orv ou invitez-les par e-mail ou autrement.</translation>
    </message>
    <message>
        <source>&lt;b&gt;Communicate in Groups&lt;/b&gt;&lt;br/&gt;Set up a group easily, invite by email and start right away with secure messaging and file transfer.</source>
        <translation>&lt;b&gt;Communiquer en groupe&lt;/b&gt;&lt;br/&gt;Créez facilement un groupe, invitez par e-mail et commencez aussitôt à échanger des messages et des fichiers en toute sécurité.</translation>
    </message>
    <message>
        <source>&lt;b&gt;Stay in Sync across Devices&lt;/b&gt;&lt;br/&gt;Transfer messages, images, links and files easily and secure across your smartphone, tablet and PC.</source>
        <translation>&lt;b&gt;Synchronisé sur tous vos appareils&lt;/b&gt;&lt;br/&gt;Transférez messages, images, liens et fichiers simplement et en toute sécurité entre votre smartphone, votre tablette et votre PC.</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Fichier</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>État</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Taille</translation>
    </message>
    <message>
        <source>Open Missing File</source>
        <translation>Ouvrir un fichier manquant</translation>
    </message>
    <message>
        <source>File is missing.

Should it be redownloaded from another peer?</source>
        <translation>Le fichier est introuvable.

Faut-il le télécharger à nouveau depuis un autre appareil ?</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Oui</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Non</translation>
    </message>
</context>
<context>
    <name>PageWelcome</name>
    <message>
        <source>Welcome to</source>
        <translation>Bienvenue sur</translation>
    </message>
    <message>
        <source>Secure Messaging and File Transfer</source>
        <translation>Messagerie et transfert de fichiers sécurisés</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>You have been invited to the group $GROUP_NAME.</source>
        <translation>Vous avez été invité dans le groupe $GROUP_NAME.</translation>
    </message>
    <message>
        <source>Please enter a username&lt;br/&gt; to join the group</source>
        <translation>Veuillez saisir un nom d’utilisateur&lt;br/&gt; pour rejoindre le groupe</translation>
    </message>
    <message>
        <source>You have been invited by $ORV.</source>
        <translation>Vous avez été invité par $ORV.</translation>
    </message>
    <message>
        <source>To make contact please enter&lt;br/&gt; a username</source>
        <translation>Pour établir le contact, veuillez saisir&lt;br/&gt; un nom d’utilisateur</translation>
    </message>
    <message>
        <source>Please enter a name with at least 3 characters</source>
        <translation>Veuillez saisir un nom d’au moins 3 caractères</translation>
    </message>
    <message>
        <source>Please enter a shorter name</source>
        <translation>Veuillez saisir un nom plus court</translation>
    </message>
    <message>
        <source>Invalid Orv address</source>
        <translation>Adresse Orv non valide</translation>
    </message>
    <message>
        <source>This device could not be added to the Orv address. Please try again.</source>
        <translation>Impossible d’ajouter cet appareil à l’adresse Orv. Veuillez réessayer.</translation>
    </message>
    <message>
        <source>Adding Device Failed</source>
        <translation>Échec de l’ajout de l’appareil</translation>
    </message>
    <message>
        <source>The registration could not be completed. Please try again.</source>
        <translation>L’inscription n’a pas pu aboutir. Veuillez réessayer.</translation>
    </message>
    <message>
        <source>Registration Failed</source>
        <translation>Échec de l’inscription</translation>
    </message>
</context>
<context>
    <name>PartialWelcome</name>
    <message>
        <source>New User</source>
        <translation>Nouvel utilisateur</translation>
    </message>
    <message>
        <source>Here you create your Orv address if you are new to Orv.</source>
        <translation>Créez ici votre adresse Orv si vous découvrez Orv.</translation>
    </message>
    <message>
        <source>I have a Orv address</source>
        <translation>J’ai une adresse Orv</translation>
    </message>
    <message>
        <source>Add a new device to your existing Orv address.</source>
        <translation>Ajoutez un nouvel appareil à votre adresse Orv existante.</translation>
    </message>
</context>
<context>
    <name>PartialWelcomeAddDevice</name>
    <message>
        <source>Add device to Orv address</source>
        <translation>Ajouter l’appareil à l’adresse Orv</translation>
    </message>
    <message>
        <source>Please enter your Orv address</source>
        <translation>Veuillez saisir votre adresse Orv</translation>
    </message>
    <message>
        <source>You can look up your Orv address on your other devices in the Orv app under ‚My Profile‘.</source>
        <translation>Vous trouverez votre adresse Orv sur vos autres appareils, dans l’application Orv, sous « Mon profil ».</translation>
    </message>
    <message>
        <source>Add Device</source>
        <translation>Ajouter l’appareil</translation>
    </message>
</context>
<context>
    <name>PartialWelcomeAddingDevice</name>
    <message>
        <source>Adding Device to &apos;$ORV$&apos;</source>
        <translation>Ajout de l’appareil à &apos;$ORV$&apos;</translation>
    </message>
    <message>
        <source>You are currently sending a request to add this device to your Orv address.</source>
        <translation>Vous envoyez actuellement une demande d’ajout de cet appareil à votre adresse Orv.</translation>
    </message>
    <message>
        <source>Please confirm the request on one of your Orv devices to complete the setup.</source>
        <translation>Veuillez confirmer la demande sur l’un de vos appareils Orv pour terminer la configuration.</translation>
    </message>
    <message>
        <source>Waiting for Confirmation...</source>
        <translation>En attente de confirmation…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
</context>
<context>
    <name>PartialWelcomeContinue</name>
    <message>
        <source>Continue</source>
        <translation>Continuer</translation>
    </message>
</context>
<context>
    <name>PartialWelcomeRegister</name>
    <message>
        <source>You have been invited by &apos;orv*1235&apos;.</source>
        <translation>Vous avez été invité par &apos;orv*1235&apos;.</translation>
    </message>
    <message>
        <source>Please enter a username</source>
        <translation>Veuillez saisir un nom d’utilisateur</translation>
    </message>
    <message>
        <source>The entered name will be used to generate your Orv address.

The Orv address is your public identifier for making contact.</source>
        <translation>Le nom saisi servira à créer votre adresse Orv.

L’adresse Orv est votre identifiant public pour être contacté.</translation>
    </message>
    <message>
        <source>Register</source>
        <translation>S’inscrire</translation>
    </message>
</context>
<context>
    <name>PreferencesDialog</name>
    <message>
        <source>Orv Preferences</source>
        <translation>Préférences d’Orv</translation>
    </message>
    <message>
        <source>General Settings</source>
        <translation>Paramètres généraux</translation>
    </message>
    <message>
        <source>Start Orv on user login</source>
        <translation>Lancer Orv à l’ouverture de session</translation>
    </message>
    <message>
        <source>Minimize to tray when clicking close button</source>
        <translation>Réduire dans la zone de notification à la fermeture</translation>
    </message>
    <message>
        <source>Show system notifications for new messages and events</source>
        <translation>Afficher des notifications système pour les nouveaux messages et événements</translation>
    </message>
    <message>
        <source>Send message with</source>
        <translation>Envoyer le message avec</translation>
    </message>
    <message>
        <source>Ctrl + Enter</source>
        <translation>Ctrl + Entrée</translation>
    </message>
    <message>
        <source>Enter</source>
        <translation>Entrée</translation>
    </message>
    <message>
        <source>Privacy</source>
        <translation>Confidentialité</translation>
    </message>
    <message>
        <source>Automatically accept contact requests</source>
        <translation>Accepter automatiquement les demandes de contact</translation>
    </message>
    <message>
        <source>Automatically accept group invitations</source>
        <translation>Accepter automatiquement les invitations de groupe</translation>
    </message>
    <message>
        <source>Network</source>
        <translation>Réseau</translation>
    </message>
    <message>
        <source>Internet Proxy Settings</source>
        <translation>Paramètres du proxy Internet</translation>
    </message>
    <message>
        <source>Test</source>
        <translation>Tester</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Proxy</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>File Transfer</source>
        <translation>Transfert de fichiers</translation>
    </message>
    <message>
        <source>Enable Local Network File Transfer</source>
        <translation>Activer le transfert de fichiers sur le réseau local</translation>
    </message>
    <message>
        <source>Download Limit</source>
        <translation>Limite de téléchargement</translation>
    </message>
    <message>
        <source>Automatically download files received from contacts and in groups up to given size.</source>
        <translation>Télécharger automatiquement les fichiers reçus des contacts et dans les groupes jusqu’à la taille indiquée.</translation>
    </message>
    <message>
        <source>Don&apos;t Download</source>
        <translation>Ne pas télécharger</translation>
    </message>
    <message>
        <source>1 MB</source>
        <translation>1 Mo</translation>
    </message>
    <message>
        <source>5 MB</source>
        <translation>5 Mo</translation>
    </message>
    <message>
        <source>10 MB</source>
        <translation>10 Mo</translation>
    </message>
    <message>
        <source>50 MB</source>
        <translation>50 Mo</translation>
    </message>
    <message>
        <source>100 MB</source>
        <translation>100 Mo</translation>
    </message>
    <message>
        <source>500 MB</source>
        <translation>500 Mo</translation>
    </message>
    <message>
        <source>1 GB</source>
        <translation>1 Go</translation>
    </message>
    <message>
        <source>2 GB</source>
        <translation>2 Go</translation>
    </message>
    <message>
        <source>Unlimited</source>
        <translation>Illimité</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Désactivé</translation>
    </message>
    <message>
        <source>SOCKS5</source>
        <translation>SOCKS5</translation>
    </message>
    <message>
        <source>HTTP</source>
        <translation>HTTP</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>Automatique</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>Manuel</translation>
    </message>
    <message>
        <source>The system did not name its proxies in time.</source>
        <translation>Le système n’a pas indiqué ses proxys à temps.</translation>
    </message>
    <message>
        <source>Proxy Configuration</source>
        <translation>Configuration du proxy</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>RegisterSuccessDialog</name>
    <message>
        <source>Orv Setup Successful</source>
        <translation>Configuration d’Orv réussie</translation>
    </message>
    <message>
        <source>Setup Successful!</source>
        <translation>Configuration réussie !</translation>
    </message>
    <message>
        <source>Your Orv address:</source>
        <translation>Votre adresse Orv :</translation>
    </message>
    <message>
        <source>orv*12345</source>
        <translation>orv*12345</translation>
    </message>
    <message>
        <source>For further reference, your Orv address will also be shown in the window title.</source>
        <translation>Pour référence, votre adresse Orv est aussi affichée dans le titre de la fenêtre.</translation>
    </message>
    <message>
        <source>Start using Orv!</source>
        <translation>Commencer à utiliser Orv !</translation>
    </message>
</context>
<context>
    <name>Sidebar</name>
    <message>
        <source>Contacts</source>
        <translation>Contacts</translation>
    </message>
    <message>
        <source>Add Contact</source>
        <translation>Ajouter un contact</translation>
    </message>
    <message>
        <source>Groups</source>
        <translation>Groupes</translation>
    </message>
    <message>
        <source>Create Group</source>
        <translation>Créer un groupe</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>Appareils</translation>
    </message>
    <message>
        <source>&amp;Resend Invitation</source>
        <translation>&amp;Renvoyer l’invitation</translation>
    </message>
    <message>
        <source>&amp;Delete Invitation</source>
        <translation>&amp;Supprimer l’invitation</translation>
    </message>
    <message>
        <source>&amp;Show Contact</source>
        <translation>&amp;Afficher le contact</translation>
    </message>
    <message>
        <source>&amp;Forward Contact</source>
        <translation>&amp;Transférer le contact</translation>
    </message>
    <message>
        <source>&amp;Delete Contact</source>
        <translation>&amp;Supprimer le contact</translation>
    </message>
    <message>
        <source>&amp;Detach Device</source>
        <translation>&amp;Détacher l’appareil</translation>
    </message>
    <message>
        <source>&amp;Show Group</source>
        <translation>&amp;Afficher le groupe</translation>
    </message>
    <message>
        <source>&amp;Leave Group</source>
        <translation>&amp;Quitter le groupe</translation>
    </message>
</context>
<context>
    <name>StreamItemContactForward</name>
    <message>
        <source>orv*12345</source>
        <translation>orv*12345</translation>
    </message>
    <message>
        <source>Add
Contact</source>
        <translation>Ajouter
le contact</translation>
    </message>
    <message>
        <source>Message Text</source>
        <translation>Texte du message</translation>
    </message>
</context>
<context>
    <name>StreamItemFile</name>
    <message>
        <source>File Name</source>
        <translation>Nom du fichier</translation>
    </message>
    <message>
        <source>Message Text</source>
        <translation>Texte du message</translation>
    </message>
</context>
<context>
    <name>StreamItemImage</name>
    <message>
        <source>Message Text</source>
        <translation>Texte du message</translation>
    </message>
</context>
<context>
    <name>StreamItemInfo</name>
    <message>
        <source>Received Contact</source>
        <translation>Contact reçu</translation>
    </message>
</context>
<context>
    <name>StreamItemMessage</name>
    <message>
        <source>Message Text</source>
        <translation>Texte du message</translation>
    </message>
</context>
<context>
    <name>StreamViewFrame</name>
    <message>
        <source>Contact data received</source>
        <translation>Coordonnées reçues</translation>
    </message>
    <message>
        <source>Contact data sent</source>
        <translation>Coordonnées envoyées</translation>
    </message>
    <message>
        <source>Synchronize Contact</source>
        <translation>Synchroniser le contact</translation>
    </message>
    <message>
        <source>Synchronize Profile</source>
        <translation>Synchroniser le profil</translation>
    </message>
    <message>
        <source>Synchronize Group</source>
        <translation>Synchroniser le groupe</translation>
    </message>
    <message>
        <source>Update Group Description</source>
        <translation>Mettre à jour la description du groupe</translation>
    </message>
</context>
<context>
    <name>StreamViewItem</name>
    <message>
        <source>&lt;unknown&gt;</source>
        <translation>&lt;inconnu&gt;</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Modifier</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Copier</translation>
    </message>
    <message>
        <source>&amp;Forward</source>
        <translation>&amp;Transférer</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Supprimer</translation>
    </message>
</context>
<context>
    <name>StreamViewItemContactForward</name>
    <message>
        <source>Contact
Added</source>
        <translation>Contact
ajouté</translation>
    </message>
</context>
<context>
    <name>StreamViewItemFile</name>
    <message>
        <source>File not available</source>
        <translation>Fichier non disponible</translation>
    </message>
    <message>
        <source>Start &amp;Download</source>
        <translation>&amp;Démarrer le téléchargement</translation>
    </message>
    <message>
        <source>&amp;Pause Download</source>
        <translation>Mettre le téléchargement en &amp;pause</translation>
    </message>
    <message>
        <source>&amp;Open File</source>
        <translation>&amp;Ouvrir le fichier</translation>
    </message>
    <message>
        <source>&amp;Show File in Explorer</source>
        <translation>&amp;Afficher le fichier dans l’explorateur</translation>
    </message>
</context>
<context>
    <name>StreamViewItemImage</name>
    <message>
        <source>&amp;Open Image</source>
        <translation>&amp;Ouvrir l’image</translation>
    </message>
    <message>
        <source>&amp;Show Image in Explorer</source>
        <translation>&amp;Afficher l’image dans l’explorateur</translation>
    </message>
</context>
<context>
    <name>StreamViewItemSeparator</name>
    <message>
        <source>Today</source>
        <translation>Aujourd’hui</translation>
    </message>
</context>
<context>
    <name>TakeScreenshotDialog</name>
    <message>
        <source>Orv - Screenshot</source>
        <translation>Orv – Capture d’écran</translation>
    </message>
    <message>
        <source>Take
Screenshot</source>
        <translation>Faire une
capture</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
</context>
<context>
    <name>Updater</name>
    <message>
        <source>The update&apos;s address is not an HTTPS address of a file.</source>
        <translation>L’adresse de la mise à jour n’est pas l’adresse HTTPS d’un fichier.</translation>
    </message>
    <message>
        <source>This copy of Orv was not installed with the Orv installer and cannot update itself. Get the new version from %1</source>
        <translation>Cette copie d’Orv n’a pas été installée avec le programme d’installation d’Orv et ne peut pas se mettre à jour. Obtenez la nouvelle version sur %1</translation>
    </message>
    <message>
        <source>The update could not be saved: no private temporary folder.</source>
        <translation>Impossible d’enregistrer la mise à jour : aucun dossier temporaire privé.</translation>
    </message>
    <message>
        <source>The update could not be saved: %1</source>
        <translation>Impossible d’enregistrer la mise à jour : %1</translation>
    </message>
    <message>
        <source>HTTP status %1</source>
        <translation>Statut HTTP %1</translation>
    </message>
    <message>
        <source>The update could not be downloaded: %1</source>
        <translation>Impossible de télécharger la mise à jour : %1</translation>
    </message>
    <message>
        <source>The update could not be saved.</source>
        <translation>Impossible d’enregistrer la mise à jour.</translation>
    </message>
    <message>
        <source>The update has no signature.</source>
        <translation>La mise à jour n’a pas de signature.</translation>
    </message>
    <message>
        <source>The downloaded file was deleted.</source>
        <translation>Le fichier téléchargé a été supprimé.</translation>
    </message>
    <message>
        <source>The installer could not be started.</source>
        <translation>Impossible de lancer le programme d’installation.</translation>
    </message>
    <message>
        <source>This build has no key to check updates with.</source>
        <translation>Cette version n’a pas de clé pour vérifier les mises à jour.</translation>
    </message>
    <message>
        <source>The update&apos;s signature is broken.</source>
        <translation>La signature de la mise à jour est endommagée.</translation>
    </message>
    <message>
        <source>The update could not be read.</source>
        <translation>Impossible de lire la mise à jour.</translation>
    </message>
    <message>
        <source>The update&apos;s signature does not verify with Orv&apos;s key.</source>
        <translation>La signature de la mise à jour ne correspond pas à la clé d’Orv.</translation>
    </message>
    <message>
        <source>This system offers no TLS for HTTPS connections.</source>
        <translation>Ce système n&apos;offre pas de TLS pour les connexions HTTPS.</translation>
    </message>
    <message>
        <source>The web host answered with HTTP status %1.</source>
        <translation>Le serveur web a répondu avec le statut HTTP %1.</translation>
    </message>
    <message>
        <source>The web host&apos;s answer is not an update description.</source>
        <translation>La réponse du serveur web n&apos;est pas une description de mise à jour.</translation>
    </message>
    <message>
        <source>The update description names no HTTPS package.</source>
        <translation>La description de mise à jour ne nomme aucun paquet HTTPS.</translation>
    </message>
</context>
<context>
    <name>UpdaterDialog</name>
    <message>
        <source>Update Orv</source>
        <translation>Mettre à jour Orv</translation>
    </message>
    <message>
        <source>Downloading...</source>
        <translation>Téléchargement…</translation>
    </message>
    <message>
        <source>Update Orv Now</source>
        <translation>Mettre à jour Orv maintenant</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>Plus tard</translation>
    </message>
    <message>
        <source>Restart</source>
        <translation>Redémarrer</translation>
    </message>
    <message>
        <source>Cancel Update</source>
        <translation>Annuler la mise à jour</translation>
    </message>
    <message>
        <source>Downloading Update...</source>
        <translation>Téléchargement de la mise à jour…</translation>
    </message>
    <message>
        <source>Verifing Update ...</source>
        <translation>Vérification de la mise à jour…</translation>
    </message>
    <message>
        <source>Installing Update...</source>
        <translation>Installation de la mise à jour…</translation>
    </message>
    <message>
        <source>Done.</source>
        <translation>Terminé.</translation>
    </message>
</context>
</TS>
